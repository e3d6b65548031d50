import { LoaderCircle } from 'lucide-react';
import './kit.css';

export function Spinner({ size = 20, className }: { size?: number; className?: string }) {
  return <LoaderCircle size={size} className={`q-spinner q-spin${className ? ` ${className}` : ''}`} aria-hidden />;
}
