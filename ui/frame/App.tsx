export { Root as App } from './Root';
